// Loading and parsing the system's CA bundle costs far more than a local exchange, so the trusted
// store is built once per process and content of the extra CA file, and every TLS handshake takes
// a reference to it instead of having curl load the bundle again for each handle.
#include "http/trust_store.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "http/transport.h"

namespace velmora::detail {

namespace {

struct CurlHandle {
    CURL* handle = curl_easy_init();
    ~CurlHandle() {
        if (handle != nullptr) {
            curl_easy_cleanup(handle);
        }
    }
    CurlHandle() = default;
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;
};

struct FileState {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileState& other) const {
        return exists == other.exists && device == other.device && inode == other.inode &&
               size == other.size && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

FileState StateOf(const std::string& path) {
    FileState state;
    struct stat info {};
    if (!path.empty() && ::stat(path.c_str(), &info) == 0) {
        state.exists = true;
        state.device = info.st_dev;
        state.inode = info.st_ino;
        state.size = info.st_size;
        state.modified = info.st_mtim;
        state.changed = info.st_ctim;
    }
    return state;
}

// A file's time stamps come from a clock that moves in ticks (whole seconds on some file
// systems), so a file written again within the tick of its last change keeps its change time.
// Until its last change lies this far behind the moment it was read, only its bytes tell.
constexpr time_t kTimeStampTickSeconds = 2;

// The extra CA file as last read: its state on disk then, its bytes and their digest.
struct CaFileRead {
    FileState state;
    timespec readAt{};
    std::string bytes;
    std::string digest;  // empty when the file could not be read
    bool Racy() const { return state.changed.tv_sec + kTimeStampTickSeconds >= readAt.tv_sec; }
};

bool ReadWhole(const std::string& path, std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    char buffer[16384];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.append(buffer, n);
    }
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

std::string HexDigest(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        return {};
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    return hex;
}

// The extra CA file as it is now. Read again when its state on disk differs from the last read,
// and for as long as that state cannot tell a later change (see kTimeStampTickSeconds): a file
// replaced with its size and modification time kept (`cp -p`, `rsync -a`, `tar x`) must not keep
// the old trust.
std::shared_ptr<const CaFileRead> CurrentCaFile(const std::string& path) {
    static std::mutex mutex;
    static auto* cache = new std::map<std::string, std::shared_ptr<const CaFileRead>>();
    const FileState state = StateOf(path);
    std::lock_guard lock(mutex);
    std::shared_ptr<const CaFileRead>& last = (*cache)[path];
    if (last != nullptr && last->state == state && !last->Racy()) {
        return last;
    }
    auto fresh = std::make_shared<CaFileRead>();
    fresh->state = state;
    ::clock_gettime(CLOCK_REALTIME, &fresh->readAt);
    if (state.exists && ReadWhole(path, fresh->bytes)) {
        fresh->digest = HexDigest(fresh->bytes);
    } else {
        fresh->bytes.clear();
    }
    last = fresh;
    return last;
}

// The locations curl itself trusts by default, so the shared store follows the same system rules.
struct SystemLocations {
    std::string caInfo;
    std::string caPath;
};

const SystemLocations& DefaultLocations() {
    static const SystemLocations locations = [] {
        SystemLocations found;
        CurlHandle probe;
        char* value = nullptr;
        if (probe.handle != nullptr &&
            curl_easy_getinfo(probe.handle, CURLINFO_CAINFO, &value) == CURLE_OK &&
            value != nullptr) {
            found.caInfo = value;
        }
        value = nullptr;
        if (probe.handle != nullptr &&
            curl_easy_getinfo(probe.handle, CURLINFO_CAPATH, &value) == CURLE_OK &&
            value != nullptr) {
            found.caPath = value;
        }
        return found;
    }();
    return locations;
}

// The system's CA bundle, read into the store only when a chain needs a certificate the store
// does not hold yet: parsing the whole bundle costs more than a local TLS exchange, and a site
// whose chain ends at the extra file's CA never needs it.
struct LazyBundle {
    std::string path;
    std::once_flag loaded;
};

int LazyBundleBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name,
                        X509_OBJECT* found) {
    auto* bundle = static_cast<LazyBundle*>(X509_LOOKUP_get_method_data(lookup));
    X509_STORE* store = X509_LOOKUP_get_store(lookup);
    if (bundle == nullptr || store == nullptr || type != X509_LU_X509) {
        return 0;
    }
    std::call_once(bundle->loaded, [&] {
        X509_load_cert_crl_file(lookup, bundle->path.c_str(), X509_FILETYPE_PEM);
        ERR_clear_error();
    });
    int ok = 0;
    if (X509_STORE_lock(store) == 1) {
        X509_OBJECT* match =
            X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(store), type, name);
        ok = match != nullptr && X509_OBJECT_set1_X509(found, X509_OBJECT_get0_X509(match)) == 1;
        X509_STORE_unlock(store);
    }
    return ok;
}

void LazyBundleFree(X509_LOOKUP* lookup) {
    delete static_cast<LazyBundle*>(X509_LOOKUP_get_method_data(lookup));
}

X509_LOOKUP_METHOD* LazyBundleMethod() {
    static X509_LOOKUP_METHOD* method = [] {
        X509_LOOKUP_METHOD* made = X509_LOOKUP_meth_new("velmora lazy CA bundle");
        if (made != nullptr &&
            (X509_LOOKUP_meth_set_get_by_subject(made, LazyBundleBySubject) != 1 ||
             X509_LOOKUP_meth_set_free(made, LazyBundleFree) != 1)) {
            X509_LOOKUP_meth_free(made);
            made = nullptr;
        }
        return made;
    }();
    return method;
}

bool AddLazyBundle(X509_STORE* store, const std::string& path) {
    // An unreadable bundle fails every handshake, as curl's own loading of it would.
    if (::access(path.c_str(), R_OK) != 0 || LazyBundleMethod() == nullptr) {
        return false;
    }
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store, LazyBundleMethod());
    if (lookup == nullptr) {
        return false;
    }
    auto* bundle = new LazyBundle{path, {}};
    if (X509_LOOKUP_set_method_data(lookup, bundle) != 1) {
        delete bundle;
        return false;
    }
    return true;
}

// The system's trust plus the extra file's certificates; null when the system's cannot be loaded,
// which fails the handshake just as curl's own loading would.
X509_STORE* BuildStore(const std::string& extraCaPem) {
    const SystemLocations& system = DefaultLocations();
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) {
        return nullptr;
    }
    bool ok = true;
    if (!system.caInfo.empty()) {
        ok = AddLazyBundle(store, system.caInfo);
    }
    if (ok && !system.caPath.empty()) {
        ok = X509_STORE_load_path(store, system.caPath.c_str()) == 1;
    }
    if (!ok) {
        ERR_clear_error();
        X509_STORE_free(store);
        return nullptr;
    }
    // A missing or unreadable file adds nothing; the system's rules still decide.
    if (!extraCaPem.empty() && extraCaPem.size() <= static_cast<std::size_t>(INT_MAX)) {
        if (BIO* input = BIO_new_mem_buf(extraCaPem.data(), static_cast<int>(extraCaPem.size()))) {
            while (X509* cert = PEM_read_bio_X509(input, nullptr, nullptr, nullptr)) {
                X509_STORE_add_cert(store, cert);
                X509_free(cert);
            }
            BIO_free(input);
        }
    }
    ERR_clear_error();
    // The same chain-building rules curl puts on a store it fills itself.
    X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    return store;
}

struct CachedStore {
    std::string digest;  // of the extra file's bytes the store holds; empty = none
    X509_STORE* store = nullptr;
};

// Returns a new reference to the store for `extraCaFile`, or null. Stores stay reachable from
// the cache until the process ends; a handshake under way keeps its own reference.
X509_STORE* SharedStore(const std::string& extraCaFile) {
    static std::mutex mutex;
    static auto* cache = new std::map<std::string, CachedStore>();
    static const auto none = std::make_shared<const CaFileRead>();
    const std::shared_ptr<const CaFileRead> file =
        extraCaFile.empty() ? none : CurrentCaFile(extraCaFile);
    std::lock_guard lock(mutex);
    CachedStore& entry = (*cache)[extraCaFile];
    if (entry.store == nullptr || entry.digest != file->digest) {
        X509_STORE* built = BuildStore(file->bytes);
        if (built == nullptr) {
            return nullptr;  // tried again on the next exchange
        }
        if (entry.store != nullptr) {
            X509_STORE_free(entry.store);
        }
        entry.store = built;
        entry.digest = file->digest;
    }
    if (X509_STORE_up_ref(entry.store) != 1) {
        return nullptr;
    }
    return entry.store;
}

}  // namespace

bool VerifyWithSharedStore(void* sslContext, const std::string& extraCaFile) {
    X509_STORE* store = SharedStore(extraCaFile);
    if (store == nullptr) {
        return false;
    }
    // It goes in as the verification store rather than as the context's own store, because curl
    // still sets its flags on the context's store after this, and the shared one must stay
    // untouched while other threads verify with it. What SSL_CTX_set1_verify_cert_store does,
    // without its C cast; the context takes a reference of its own.
    const bool set = SSL_CTX_ctrl(static_cast<SSL_CTX*>(sslContext), SSL_CTRL_SET_VERIFY_CERT_STORE,
                                  1, store) == 1;
    X509_STORE_free(store);
    return set;
}

std::string TrustKey(const std::string& extraCaFile) {
    if (extraCaFile.empty()) {
        return extraCaFile;
    }
    return extraCaFile + '\n' + CurrentCaFile(extraCaFile)->digest;
}

bool StoreAccepts(const std::string& extraCaFile, std::string_view pem) {
    if (!TransportAvailable() || pem.size() > static_cast<std::size_t>(INT_MAX)) {
        return false;
    }
    X509_STORE* store = SharedStore(extraCaFile);
    if (store == nullptr) {
        return false;
    }
    bool accepted = false;
    BIO* input = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = input != nullptr ? PEM_read_bio_X509(input, nullptr, nullptr, nullptr) : nullptr;
    X509_STORE_CTX* context = X509_STORE_CTX_new();
    if (cert != nullptr && context != nullptr &&
        X509_STORE_CTX_init(context, store, cert, nullptr) == 1) {
        X509_STORE_CTX_set_flags(context, X509_V_FLAG_NO_CHECK_TIME);
        accepted = X509_verify_cert(context) == 1;
    }
    X509_STORE_CTX_free(context);
    X509_free(cert);
    BIO_free(input);
    X509_STORE_free(store);
    ERR_clear_error();
    return accepted;
}

}  // namespace velmora::detail
