#include "Main.h"

#include "frmSplash.h"

namespace Module1 {

bool SplashActive = false;

void Main(std::shared_ptr<serial::PCommApi> ports) {
    SplashActive = true;
    auto* splash = new frmSplash(nullptr, std::move(ports));
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->Show();
    // Without a window manager (a bare Xvfb) a new window gets no focus, and the count only
    // starts when the splash is activated.
    splash->activateWindow();
}

}  // namespace Module1
