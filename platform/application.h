// The application object: sets up the toolkit and the person-facing seam,
// then hands over to the program's initialisation, which runs the main
// window modally. When that returns, the process ends.
#pragma once

#include <memory>

namespace platform {

class Dialog;

class Application {
public:
    Application(int& argc, char** argv);
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The program's start-up. Returns false: no message loop of its own.
    virtual bool InitInstance() = 0;

    // Runs InitInstance and returns the process exit code.
    int Run();

protected:
    Dialog* m_pMainWnd = nullptr;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
