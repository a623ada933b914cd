#include <QApplication>

#include "platform/application.h"
#include "platform/qt/QtPrompts.h"

namespace platform {

struct Application::Impl {
    Impl(int& argc, char** argv) : app(argc, argv) { previous = setPrompts(&prompts); }
    ~Impl() { setPrompts(previous); }

    QApplication app;
    qt::QtPrompts prompts;
    Prompts* previous = nullptr;
};

Application::Application(int& argc, char** argv) : impl_(std::make_unique<Impl>(argc, argv)) {
    QApplication::setApplicationName(QStringLiteral("Quorbin"));
    QApplication::setDesktopFileName(QStringLiteral("quorbin"));
    // Windows close by command, never by the toolkit deciding the last one went.
    QApplication::setQuitOnLastWindowClosed(false);
}

Application::~Application() = default;

int Application::Run() {
    InitInstance();
    return 0;
}

}  // namespace platform
