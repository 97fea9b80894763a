/*
 * Hosts a panel of tool widgets and shrinks around it: the visible tools' size hints go through
 * live::WrapTools, and the rectangles that come back set the tools, then the panel, then the bar.
 * SetToolPanel has to come first, as FitWidth does nothing without a panel.
 */
#include "live/PreviewToolbar.h"

#include <vector>

#include "live/PreviewGeometry.h"

namespace {

constexpr int kToolMargin = 1;
constexpr int kToolSpacing = 1;

}  // namespace

TfrmPreviewTB::TfrmPreviewTB(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0x87, 0xCE, 0xEB));  // sky blue
  setPalette(pal);
  resize(200, 28);
  hide();
}

void TfrmPreviewTB::SetToolPanel(QWidget* panel) {
  if (panel == nullptr) return;
  panel_ = panel;
  panel->setParent(this);
  panel->move(0, 0);
  panel->show();
  FitWidth(QWIDGETSIZE_MAX);
}

void TfrmPreviewTB::FitWidth(int width) {
  if (!panel_) return;
  std::vector<QWidget*> tools;
  std::vector<live::WindowRect> sizes;
  for (QObject* child : panel_->children()) {
    auto* tool = qobject_cast<QWidget*>(child);
    // Layouts fail the cast. isHidden() stays false for a tool that is unseen only because the bar
    // is.
    if (tool == nullptr || tool->isHidden()) continue;
    const QSize size = tool->sizeHint();
    tools.push_back(tool);
    sizes.push_back({0, 0, size.width(), size.height()});
  }
  // A panel of no tools keeps the size its host gave it.
  if (!tools.empty()) {
    const std::vector<live::WindowRect> places = live::WrapTools(sizes, width, kToolMargin, kToolSpacing);
    QRect used;
    for (std::size_t i = 0; i < tools.size(); ++i) {
      const live::WindowRect& p = places[i];
      tools[i]->setGeometry(p.Left, p.Top, p.Width, p.Height);
      used |= tools[i]->geometry();
    }
    // QRect::right() is left + width - 1: a lone tool 20 wide at left 1 gives 20 + 1 + 1 = 22.
    panel_->resize(used.right() + 1 + kToolMargin, used.bottom() + 1 + kToolMargin);
  }
  resize(panel_->size());
}
