// The tests' throw-away certificates, made by the one script (tests/http/make-test-certs.sh) in a
// private temporary folder that goes with the object.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace velmora::testing {

class TestCertificates {
public:
    TestCertificates() {
        char pattern[] = "/tmp/velmora-certs-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        dir = pattern;
        const std::string command = "bash '" VELMORA_SOURCE_DIR
                                    "/tests/http/make-test-certs.sh' '" +
                                    dir + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            Remove();
            throw std::runtime_error("openssl could not make the test certificates");
        }
    }
    ~TestCertificates() { Remove(); }
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    std::string Path(const std::string& name) const { return dir + "/" + name; }
    std::string CaFile() const { return Path("ca.pem"); }
    // For 127.0.0.1 and localhost, signed by the CA.
    std::string CertFile() const { return Path("server.pem"); }
    std::string KeyFile() const { return Path("server.key"); }
    // A CA that signed nothing here.
    std::string OtherCaFile() const { return Path("other-ca.pem"); }

    std::string dir;

private:
    void Remove() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

}  // namespace velmora::testing
