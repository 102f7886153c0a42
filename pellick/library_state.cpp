/*
 * Function-local statics provide one settings object and one link, built on first use.
 */
#include "pellick/library_state.h"

namespace pellick {

LinkSettings& CurrentLinkSettings() {
  static LinkSettings settings;
  return settings;
}

TerminalLink& CurrentLink() {
  static TerminalLink link;
  return link;
}

}  // namespace pellick
