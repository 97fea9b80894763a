/*
 * Builds a frameless window that stays on top, with two fixed-width labels at the right end of a
 * strip 15 pixels high.
 */
#include "live/PreviewTopBar.h"
#include "core/Language.h"

#include <QHBoxLayout>

namespace {
constexpr int kBarHeight = 15;
}  // namespace

TfrmPreviewTopBar::TfrmPreviewTopBar(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  // Only the marks show: the bar between them is see-through.
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
  pnTop = new QWidget(this);
  pnTop->setFixedHeight(kBarHeight);
  auto* row = new QHBoxLayout(pnTop);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The stretch takes all spare width, which pushes the labels to the right.
  row->addStretch(1);
  lbRec = new QLabel(QString::fromStdString(Translate("录")), pnTop);
  lbRec->setFixedWidth(30);
  lbRec->setStyleSheet(QStringLiteral("color: white"));
  lbAlarm = new QLabel(QString::fromStdString(Translate("警")), pnTop);
  lbAlarm->setFixedWidth(42);
  row->addWidget(lbRec);
  row->addWidget(lbAlarm);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(pnTop);
  // Disabling the bar disables its child widgets too, so the labels take no mouse or key input
  // either.
  setEnabled(false);
  setFixedHeight(pnTop->height());
}
