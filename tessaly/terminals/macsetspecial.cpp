// The pushes of the device settings whose flow is their own: the terminal number, the device
// identity and serial number, the wireless network, the server address of the wireless
// modules, the meal periods and their charges, the level subsidies.
#include "terminals/macset.h"

void Tfrm_macset::btn1Click() {}

void Tfrm_macset::btn35Click() {}

void Tfrm_macset::btn41Click() {}

void Tfrm_macset::btnSetSSIDClick() {}

void Tfrm_macset::btnSetKeyClick() {}

void Tfrm_macset::btn36Click() {}

void Tfrm_macset::btn16Click() {}

void Tfrm_macset::btn15Click() {}

void Tfrm_macset::btn30Click() {}
