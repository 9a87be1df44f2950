// Pictures of the assistant's pages for the documentation: when
// HALVARD_SCREENSHOTS names a folder, tabwright presses OK on the login
// (which passes only with the empty password of a fresh settings store),
// connects through the admin database, walks a table through the pages,
// saves each page there as a PNG and ends. scripts/screenshots.sh runs it
// under Xvfb.
#pragma once

class TFrmIniCreator;

namespace TabwrightScreenshots {

void TakeWhenAsked(TFrmIniCreator& Window);

}  // namespace TabwrightScreenshots
