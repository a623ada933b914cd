#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>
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

std::string NoDisplayLine() {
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

// Whether any folder Qt loads plugins from holds a Wayland platform plugin
// (Debian's qt6-wayland). Asked before the application object exists, so
// the folders are the installed plugin path and QT_PLUGIN_PATH.
bool WaylandPluginInstalled() {
    const QStringList wayland{QStringLiteral("libqwayland*")};
    for (const QString& folder : QCoreApplication::libraryPaths()) {
        if (!QDir(folder + QStringLiteral("/platforms")).entryList(wayland, QDir::Files).isEmpty()) return true;
    }
    return false;
}

// On a Wayland session the toolkit's platform is settled here, unless
// QT_QPA_PLATFORM already names one. Without the Wayland plugin the program
// falls back to X11 quietly when there is an X display (XWayland), and
// otherwise says in one line what to install; with the plugin and no X
// display, Wayland is the only choice.
void ChooseWaylandOrX11() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
    const bool waylandSession =
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
    if (!waylandSession) return;
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    if (WaylandPluginInstalled()) {
        if (!x11) qputenv("QT_QPA_PLATFORM", "wayland");
        return;
    }
    if (x11) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        return;
    }
    std::fprintf(stderr,
                 "quorbin: Qt's Wayland platform plugin is not installed and there is no X display; "
                 "install the qt6-wayland package.\n");
    std::exit(1);
}

void StartupHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", NoDisplayLine().c_str());
        std::fflush(stderr);
        // The toolkit is half set up: leave without running its teardown.
        std::_Exit(1);
    }
    (void)context;
    heldMessages.emplace_back(type, text);
}

// Holds the toolkit's messages from construction until release(); first
// settles the platform on a Wayland session.
struct HeldStartupMessages {
    HeldStartupMessages() {
        ChooseWaylandOrX11();
        previousHandler = qInstallMessageHandler(StartupHandler);
    }
    void Release() {
        qInstallMessageHandler(previousHandler);
        for (const auto& [type, text] : heldMessages) qt_message_output(type, QMessageLogContext(), text);
        heldMessages.clear();
    }
};

}  // namespace

struct Application::Impl {
    Impl(int& argc, char** argv) : app(argc, argv) { startup.Release(); }

    HeldStartupMessages startup;  // before app: it watches app's construction
    QApplication app;
    qt::QtPrompts prompts;
    InstalledPrompts installed{prompts};
};

Application::Application(int& argc, char** argv) : impl_(std::make_unique<Impl>(argc, argv)) {
    QApplication::setApplicationName(QStringLiteral("Quorbin"));
    QApplication::setDesktopFileName(QStringLiteral("quorbin"));
    // Windows close by command, never by the toolkit deciding the last one went.
    QApplication::setQuitOnLastWindowClosed(false);
}

Application::~Application() = default;

}  // namespace platform
