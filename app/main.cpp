#include "app/Quorbin3.h"

int main(int argc, char** argv) {
    Quorbin3App app(argc, argv);
    return app.Run();
}
