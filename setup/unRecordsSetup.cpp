#include "setup/unRecordsSetup.h"

TfrmRecordManager::TfrmRecordManager(TfrmAllSetup* hub, QWidget* parent) : QWidget(parent), hub_(hub) {}
