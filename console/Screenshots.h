// Pictures of the console's windows for the documentation: when
// HALVARD_SCREENSHOTS names a folder, hvadmin presses OK on the login (which
// passes only with the empty password of a fresh settings store), saves each
// window there as a PNG and ends. scripts/screenshots.sh runs it under Xvfb.
#pragma once

class TDM_BM;
class TFrmAdmin;

namespace Screenshots {

void TakeWhenAsked(TFrmAdmin& Admin, TDM_BM& DM);

}  // namespace Screenshots
