#pragma once
// The form class the management forms share: it fixes their font.
#include <QDialog>

// The form font: "宋体" (shown through the installed CJK font the font
// substitutes name) at 9 points.
constexpr char kFormFontName[] = "宋体";
constexpr int kFormFontSize = 9;

class TBaseForm : public QDialog {
  Q_OBJECT
 public:
  explicit TBaseForm(QWidget* owner = nullptr);
};
