#pragma once
// A device node of an e-map: a picture with a text label bound to it. The
// label follows the picture wherever it goes (above, below, left or right, a
// few pixels apart), shares its parent and visibility and hands its mouse
// events to the node.
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <functional>
#include <vector>

enum TLabelPosition { lpAbove = 0, lpBelow = 1, lpLeft = 2, lpRight = 3 };

class TEMapNode : public QLabel {
  Q_OBJECT
 public:
  explicit TEMapNode(QWidget* parent);
  ~TEMapNode() override;

  QLabel* ImageLabel() const { return label_; }
  TLabelPosition LabelPosition() const { return position_; }
  void SetLabelPosition(TLabelPosition position);
  int LabelSpacing() const { return spacing_; }
  void SetLabelSpacing(int spacing);

  int NodeId = 0;
  int MapIndex = 0;
  int Reserved = -1;
  int Kind = 0;  // 0 device node, 4 map link
  const std::vector<QPixmap>* Images = nullptr;

  int PictureIndex() const { return pictureIndex_; }
  // Shows picture `index` of Images (with its top-left colour transparent);
  // an index outside the list shows nothing new.
  void SetPictureIndex(int index);
  QString Caption() const;
  void SetCaption(const QString& text);
  // 0 = transparent label; any other (Windows colour value) = opaque.
  void SetLabelBackColor(unsigned colour);
  void SetTextVisible(bool visible);
  void SetLabelFont(int size, unsigned colour);

  void setVisible(bool visible) override;
  // Places the label beside the picture again.
  void PlaceLabel();

  // Mouse events of the picture and of its label, with the node as sender.
  std::function<void(TEMapNode*, QMouseEvent*)> OnMouseDown, OnMouseUp, OnMouseMove;
  std::function<void(TEMapNode*)> OnClick, OnDblClick;

 protected:
  void moveEvent(QMoveEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  bool Forward(QEvent* e);
  QPointer<QLabel> label_;
  // The label as the events it sends name it (compared, never used: it may
  // be in the middle of its destruction then).
  const QObject* labelObject_ = nullptr;
  TLabelPosition position_ = lpBelow;
  int spacing_ = 3;
  int pictureIndex_ = -1;
  bool textVisible_ = true;
};

// Windows colour values (0x00BBGGRR) to and from Qt colours.
QColor ColorOfWin(unsigned colour);
unsigned WinOfColor(const QColor& colour);
