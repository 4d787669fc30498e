#pragma once
// An S-expression of libgcrypt, released when the owner goes away.
#include <gcrypt.h>

#include <string>
#include <string_view>
#include <utility>

namespace crypto {

class Sexp {
public:
    Sexp() = default;
    explicit Sexp(gcry_sexp_t sexp) : sexp_(sexp) {}
    ~Sexp() { gcry_sexp_release(sexp_); }
    Sexp(Sexp&& other) noexcept : sexp_(std::exchange(other.sexp_, nullptr)) {}
    Sexp& operator=(Sexp&& other) noexcept {
        std::swap(sexp_, other.sexp_);
        return *this;
    }
    Sexp(const Sexp&) = delete;
    Sexp& operator=(const Sexp&) = delete;

    gcry_sexp_t Get() const { return sexp_; }
    gcry_sexp_t* Out() {
        gcry_sexp_release(sexp_);
        sexp_ = nullptr;
        return &sexp_;
    }
    explicit operator bool() const { return sexp_ != nullptr; }

    // The data of the first sublist named token, "(token DATA)"; empty when there is none.
    std::string Find(const char* token) const {
        const Sexp found(sexp_ ? gcry_sexp_find_token(sexp_, token, 0) : nullptr);
        if (!found)
            return {};
        size_t size = 0;
        const char* data = gcry_sexp_nth_data(found.Get(), 1, &size);
        return data ? std::string(data, size) : std::string();
    }

private:
    gcry_sexp_t sexp_ = nullptr;
};

// "(data (flags eddsa) (hash-algo sha512) (value MESSAGE))": what EdDSA signs and checks.
inline gcry_error_t BuildEddsaData(Sexp& out, std::string_view message) {
    return gcry_sexp_build(out.Out(), nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                           static_cast<int>(message.size()), message.data());
}

}  // namespace crypto
