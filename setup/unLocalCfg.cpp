#include "setup/unLocalCfg.h"

TfrmLocalCfg::TfrmLocalCfg(QWidget* parent) : QWidget(parent) {}
