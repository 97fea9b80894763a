#pragma once
// An integer edit box with an up-down button inside it, a minimum, a maximum
// and a digit-only key filter. Ports, lengths, intervals, levels, counts and
// preset numbers are entered with it.
#include <QLineEdit>
#include <QWidget>
#include <climits>
#include <functional>

class QToolButton;

// The up-down button: a position in [Min, Max] that its two arrows step by 1.
// The range is 32-bit, so a port box (Max 65535) keeps what was typed.
class TUpDown : public QWidget {
  Q_OBJECT
 public:
  explicit TUpDown(QWidget* parent = nullptr);

  int Position() const { return position_; }
  // Stores v, kept inside the range while the range is not empty.
  void SetPosition(int v);
  int Min() const { return min_; }
  int Max() const { return max_; }
  void SetMin(int v) { min_ = v; }
  void SetMax(int v) { max_ = v; }
  // One step up (+1) or down (-1), as a click on an arrow; then OnClick.
  void Step(int delta);

  std::function<void()> OnClick;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  QToolButton* up_;
  QToolButton* down_;
  int position_ = 0;
  int min_ = 0;
  int max_ = 100;
};

class TSpinEdit : public QWidget {
  Q_OBJECT
 public:
  explicit TSpinEdit(QWidget* owner = nullptr);

  int Value() const { return value_; }
  // Stores the value unclamped: forms keep MaxValue 0 on port and interval
  // boxes and put 10000 or 25 into them.
  void SetValue(int v);
  int MinValue() const { return minValue_; }
  void SetMinValue(int v);
  // MaxValue 0 sets no maximum: forms keep it on port and interval boxes,
  // which take what is typed (9000) and step on from it with the up-down.
  int MaxValue() const { return maxValue_; }
  void SetMaxValue(int v);

  bool ReadOnly() const { return edit_->isReadOnly(); }
  void SetReadOnly(bool v) { edit_->setReadOnly(v); }
  int MaxLength() const { return edit_->maxLength(); }
  void SetMaxLength(int v) { edit_->setMaxLength(v); }
  // Stored only, as the forms set them.
  bool AutoSelect = true;
  bool EditorEnabled = true;
  int Increment = 1;

  QLineEdit* Edit() const { return edit_; }
  TUpDown* UpDown() const { return upDown_; }

  // Whether a key press of ch is taken: backspace, and digits that keep the
  // number at or below MaxValue.
  bool AcceptsKey(QChar ch) const;
  // Whether the box may hold text: empty, or digits up to MaxValue.
  bool TakesText(const QString& text) const;

  std::function<void(TSpinEdit*)> OnChange;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int UpperBound() const { return maxValue_ == 0 ? INT_MAX : maxValue_; }
  int TextValue() const;
  void TextChanged();
  void Exited();
  void UpDownClicked();
  void SetText(int v);
  void Changed();

  QLineEdit* edit_;
  TUpDown* upDown_;
  int value_ = 0;
  int minValue_ = 0;
  int maxValue_ = 100;
  bool settingValue_ = false;
};
