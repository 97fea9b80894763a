#include "components/Spin.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QToolButton>
#include <QValidator>
#include <algorithm>
#include <climits>

namespace {

// The integer value of a text, 0 when it is not a 32-bit number.
int IntOrZero(const QString& text) {
  bool ok = false;
  const int v = text.toInt(&ok);
  return ok ? v : 0;
}

// Whatever reaches the edit box without a key press (pasted through its
// menu or a key, dropped) passes the key filter's rule: digits only, up to
// the maximum. A change that leaves no such text is undone.
class TDigitsValidator : public QValidator {
 public:
  explicit TDigitsValidator(TSpinEdit* spin) : QValidator(spin), spin_(spin) {}
  State validate(QString& text, int&) const override { return spin_->TakesText(text) ? Acceptable : Invalid; }

 private:
  const TSpinEdit* spin_;
};

}  // namespace

TUpDown::TUpDown(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  for (QToolButton* b : {up_, down_}) {
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
  setCursor(Qt::ArrowCursor);
}

void TUpDown::SetPosition(int v) {
  position_ = min_ <= max_ ? std::clamp(v, min_, max_) : v;
}

void TUpDown::Step(int delta) {
  // At an end of the range the position stays, but the click still counts.
  const long long next = static_cast<long long>(position_) + delta;
  SetPosition(static_cast<int>(std::clamp<long long>(next, INT_MIN, INT_MAX)));
  if (OnClick) OnClick();
}

void TUpDown::resizeEvent(QResizeEvent*) {
  const int half = height() / 2;
  up_->setGeometry(0, 0, width(), half);
  down_->setGeometry(0, half, width(), height() - half);
}

TSpinEdit::TSpinEdit(QWidget* owner)
    : QWidget(owner), edit_(new QLineEdit(this)), upDown_(new TUpDown(edit_)) {
  setGeometry(0, 0, 57, 21);
  edit_->setGeometry(0, 0, 40, 21);
  edit_->setText(QStringLiteral("0"));
  upDown_->resize(15, 17);
  upDown_->SetMin(minValue_);
  upDown_->SetMax(UpperBound());
  edit_->setValidator(new TDigitsValidator(this));
  edit_->installEventFilter(this);
  connect(edit_, &QLineEdit::textChanged, this, [this] { TextChanged(); });
  upDown_->OnClick = [this] { UpDownClicked(); };
  setFocusProxy(edit_);
}

void TSpinEdit::resizeEvent(QResizeEvent*) {
  // The up-down sits inside the edit box, which takes the whole width.
  edit_->setGeometry(0, 0, width(), height());
  const QRect client = edit_->contentsRect();
  upDown_->setGeometry(client.width() - upDown_->width() + 2, client.top() + 2,
                       upDown_->width(), height() - 4);
  edit_->setTextMargins(0, 0, upDown_->width(), 0);
}

bool TSpinEdit::AcceptsKey(QChar ch) const {
  if (ch == QChar('\b')) return true;
  if (ch < QChar('0') || ch > QChar('9')) return false;
  QString text = edit_->text();
  if (edit_->hasSelectedText())
    text.replace(edit_->selectionStart(), edit_->selectedText().size(), ch);
  else
    text.append(ch);
  return TakesText(text);
}

bool TSpinEdit::TakesText(const QString& text) const {
  if (text.isEmpty()) return true;
  for (QChar c : text)
    if (c < QChar('0') || c > QChar('9')) return false;
  // A number too long for any integer exceeds every maximum.
  bool ok = false;
  const long long n = text.toLongLong(&ok);
  return ok && n <= UpperBound();
}

bool TSpinEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched != edit_) return false;
  if (event->type() == QEvent::FocusOut) {
    Exited();
  } else if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Shortcuts (paste, cut, undo...) do their work; what they put into the
    // box passes the validator.
    if (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
    const QString text = key->text();
    // Keys without a character (arrows, Delete, Enter, Tab...) keep their work.
    if (text.size() != 1 || (!text[0].isPrint() && text[0] != QChar('\b'))) return false;
    if (key->key() == Qt::Key_Backspace) return false;
    return !AcceptsKey(text[0]);
  }
  return false;
}

int TSpinEdit::TextValue() const { return IntOrZero(edit_->text()); }

void TSpinEdit::TextChanged() {
  if (settingValue_) return;
  upDown_->SetPosition(TextValue());
  value_ = upDown_->Position();
  Changed();
}

void TSpinEdit::Exited() {
  if (TextValue() < minValue_) SetText(minValue_);
}

void TSpinEdit::UpDownClicked() {
  if (edit_->isReadOnly()) return;
  upDown_->SetMin(minValue_);
  SetText(upDown_->Position());
  edit_->setFocus();
  edit_->selectAll();
  Changed();
  value_ = upDown_->Position();
}

void TSpinEdit::SetText(int v) { edit_->setText(QString::number(v)); }

void TSpinEdit::Changed() {
  if (OnChange) OnChange(this);
}

void TSpinEdit::SetMaxValue(int v) {
  maxValue_ = v;
  upDown_->SetMax(UpperBound());
  if (TextValue() > UpperBound()) {
    upDown_->SetPosition(v);
    SetText(v);
    value_ = upDown_->Position();
  }
}

void TSpinEdit::SetMinValue(int v) {
  minValue_ = v;
  upDown_->SetMin(v);
  if (TextValue() < v) {
    upDown_->SetPosition(v);
    SetText(v);
    value_ = upDown_->Position();
    Changed();
  }
}

void TSpinEdit::SetValue(int v) {
  if (v < minValue_ && v > maxValue_) return;
  value_ = v;
  upDown_->SetPosition(v);
  // The text is the value itself, not the up-down's clamped position.
  settingValue_ = true;
  SetText(v);
  settingValue_ = false;
  Changed();
}
