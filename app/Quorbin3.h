// The application object: one per process. Its start-up runs the main
// window modally; when that closes the process ends.
#pragma once

#include "platform/application.h"

class Quorbin3App final : public platform::Application {
public:
    Quorbin3App(int& argc, char** argv) : platform::Application(argc, argv) {}

    bool InitInstance() override;
};
