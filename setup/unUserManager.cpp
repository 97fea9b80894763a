#include "setup/unUserManager.h"

#include <QPushButton>

TfrmUserManager::TfrmUserManager(TRoleMgr* roles, TUserMgr* users, QWidget* parent)
    : QWidget(parent), btn1(new QPushButton(this)), btnClose(new QPushButton(this)), roles_(roles),
      users_(users) {}
