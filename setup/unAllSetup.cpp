#include "setup/unAllSetup.h"

TfrmAllSetup::TfrmAllSetup(QWidget* parent) : QWidget(parent) {}
