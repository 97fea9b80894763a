#include "setup/unAlarmSetup.h"

TfrmAlarmSetup::TfrmAlarmSetup(TfrmAllSetup* hub, QWidget* parent) : QWidget(parent), hub_(hub) {}
