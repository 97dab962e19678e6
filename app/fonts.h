// The fonts the windows name are the Windows Japanese Gothic faces; here the
// IPA Gothic faces stand in for them (proportional for proportional), so no
// Japanese text shows as empty boxes. Installed once, before any window.
#pragma once

namespace marquelin {

void InstallFontSubstitutes();

}  // namespace marquelin
