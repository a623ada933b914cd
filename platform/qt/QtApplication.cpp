#include <QApplication>
#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/application.h"
#include "platform/qt/QtPrompts.h"

namespace platform {

namespace {

// What the toolkit says while it connects to the display is held back: if
// the connection fails, the toolkit's own text (which suggests reinstalling)
// is replaced by one line that says what is missing; if it succeeds, the
// held messages are passed on as they were.
QtMessageHandler previousHandler = nullptr;
std::vector<std::pair<QtMsgType, QString>> heldMessages;

std::string noDisplayLine() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray display = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    if (!platform.isEmpty() && platform != "xcb" && platform != "wayland")
        return "quorbin: cannot start the display platform '" + platform.toStdString() +
               "'; unset QT_QPA_PLATFORM and run quorbin on a graphical desktop.";
    if (display.isEmpty() && wayland.isEmpty())
        return "quorbin: no display: neither DISPLAY nor WAYLAND_DISPLAY is set; run quorbin "
               "on a graphical desktop, or set DISPLAY to a running X server.";
    const std::string which = display.isEmpty() ? wayland.toStdString() : display.toStdString();
    return "quorbin: cannot connect to the display '" + which +
           "'; run quorbin on a graphical desktop, or set DISPLAY to a running X server.";
}

void startupHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", noDisplayLine().c_str());
        std::fflush(stderr);
        // The toolkit is half set up: leave without running its teardown.
        std::_Exit(1);
    }
    (void)context;
    heldMessages.emplace_back(type, text);
}

// Holds the toolkit's messages from construction until release().
struct HeldStartupMessages {
    HeldStartupMessages() { previousHandler = qInstallMessageHandler(startupHandler); }
    void release() {
        qInstallMessageHandler(previousHandler);
        for (const auto& [type, text] : heldMessages) qt_message_output(type, QMessageLogContext(), text);
        heldMessages.clear();
    }
};

}  // namespace

struct Application::Impl {
    Impl(int& argc, char** argv) : app(argc, argv) {
        startup.release();
        previous = setPrompts(&prompts);
    }
    ~Impl() { setPrompts(previous); }

    HeldStartupMessages startup;  // before app: it watches app's construction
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
