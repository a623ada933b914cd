#include "app/Quorbin3.h"

#include "app/Quorbin3Dlg.h"

bool Quorbin3App::InitInstance() {
    Quorbin3Dlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    // No message loop of our own: the process ends here.
    return false;
}
