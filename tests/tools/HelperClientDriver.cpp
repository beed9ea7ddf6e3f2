// Runs the stand-ins' road to the helper as a user who is not root, for HelperClientTest:
//   exfatbar_helper_client_driver HELPER PKEXEC VERB ADMINISTRATORS-VERB [ARGUMENT...]
// ADMINISTRATORS-VERB may be empty. Its exit status is what the road returns, or pkexec's own.

#include <string>
#include <vector>

#include "standins/HelperClient.h"

int main(int argc, char** argv) {
    if (argc < 5) {
        return 2;
    }
    const std::vector<std::string> arguments(argv + 5, argv + argc);
    return HelperClient(argv[1], argv[2], false).run(argv[3], arguments, argv[4]);
}
