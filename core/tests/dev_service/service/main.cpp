// nb_dev_service: stands in for every outside server of a development build on loopback.
//
//   nb_dev_service --port 47801 --certs build/dev-keys [--data DIR] [--images DIR]
//                  [--image-rate BYTES_PER_SECOND]
//
// It answers the usage endpoint and the client-policy endpoint with realistic data, so the
// launcher's page shows a meter and a model catalog without a Nimbara account. Files under
// --data are served by their path: the update feed under DIR/updates/, the archive under
// DIR/releases/. The disk images (paths ending in .dmg) come from --images by their path, at
// most --image-rate bytes a second when it is given.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>

#include <sys/socket.h>

#include "service/dev_routes.hpp"

namespace {

int usage_error() {
    std::cerr << "usage: nb_dev_service [--port N] [--certs DIR] [--data DIR] [--images DIR] "
                 "[--image-rate N]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 47801;
    std::filesystem::path certs = "build/dev-keys";
    std::filesystem::path data;
    nb::dev_service::ImageSource images;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 >= argc) return usage_error();
        const char* value = argv[++i];
        if (arg == "--port")
            port = std::atoi(value);
        else if (arg == "--certs")
            certs = value;
        else if (arg == "--data")
            data = value;
        else if (arg == "--images")
            images.dir = value;
        else if (arg == "--image-rate")
            images.bytes_per_second = static_cast<std::size_t>(std::atoll(value));
        else
            return usage_error();
    }
    if (port <= 0 || port > 65535) return usage_error();

    httplib::SSLServer server((certs / "server.pem").c_str(), (certs / "server.key").c_str());
    if (!server.is_valid()) {
        std::cerr << "nb_dev_service: cannot load " << (certs / "server.pem")
                  << " (run scripts/dev-keys.sh)\n";
        return 1;
    }
    if (!nb::dev_service::add_routes(server, data, images)) {
        std::cerr << "nb_dev_service: cannot serve the data directory " << data << "\n";
        return 1;
    }
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::cout << req.method << ' ' << req.path << ' ' << res.status << std::endl;
    });

    // cpp-httplib's default options set SO_REUSEPORT, with which a second service (another
    // checkout's, an old one still running) binds the same port and the kernel splits the
    // connections between them: the launcher then talks to a service with other keys and other
    // data at random. Only SO_REUSEADDR, so that a restart still binds past TIME_WAIT and a
    // port someone holds fails the listen.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });

    std::cout << "nb_dev_service: https://localhost:" << port << std::endl;
    if (!server.listen("127.0.0.1", port)) {
        std::cerr << "nb_dev_service: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    return 0;
}
