#pragma once
// COM ownership for the launcher: one interface reference per ComPtr, one apartment per
// ComApartment, and failed HRESULTs turned into errors that name what was being done.
#include <objbase.h>
#include <ole2.h>

#include <stdexcept>
#include <string>
#include <utility>

template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    // Adopts a reference that the caller already holds.
    explicit ComPtr(T* adopted) : p_(adopted) {}
    ~ComPtr() { Reset(); }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            Reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // For out-parameters: releases what is held, then hands out the slot.
    T** Put() {
        Reset();
        return &p_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }

    void Reset() {
        if (p_)
            std::exchange(p_, nullptr)->Release();
    }

private:
    T* p_ = nullptr;
};

// Raises std::runtime_error "what (HRESULT 0x...)" when hr failed.
void ThrowIfFailed(HRESULT hr, const std::string& what);

// CoInitialize for the current thread for as long as the object lives. Nested use is fine:
// an apartment already entered only counts one more user.
class ComApartment {
public:
    ComApartment() : hr_(CoInitialize(nullptr)) {}
    ~ComApartment() {
        if (SUCCEEDED(hr_))
            CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    HRESULT hr_;
};

// OleInitialize, which embedded controls need on the window thread.
class OleApartment {
public:
    OleApartment() : hr_(OleInitialize(nullptr)) {}
    ~OleApartment() {
        if (SUCCEEDED(hr_))
            OleUninitialize();
    }
    OleApartment(const OleApartment&) = delete;
    OleApartment& operator=(const OleApartment&) = delete;
    bool Ok() const { return SUCCEEDED(hr_); }

private:
    HRESULT hr_;
};
