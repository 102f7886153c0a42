// The library's process-wide state: the link settings chosen by SetConnectInfo and the link
// that one command at a time opens and closes. Callers serialise their commands; the library
// takes no lock.
#pragma once

#include "pellick/link_settings.h"
#include "pellick/terminal_link.h"

namespace pellick {

LinkSettings& CurrentLinkSettings();
TerminalLink& CurrentLink();

}  // namespace pellick
