// Pointer helpers: every release or delete leaves the variable null.
#pragma once

#include <utility>
#include <vector>

template <typename T>
inline void SafeAddRef(T* p)
{
    if (p != nullptr) {
        p->AddRef();
    }
}

template <typename T>
inline void SafeRelease(T** pp)
{
    if (pp != nullptr && *pp != nullptr) {
        T* p = *pp;
        *pp = nullptr;
        p->Release();
    }
}

template <typename T>
inline void SafeDelete(T** pp)
{
    if (pp != nullptr && *pp != nullptr) {
        delete *pp;
        *pp = nullptr;
    }
}

template <typename T>
inline void SafeDeleteArray(T** pp)
{
    if (pp != nullptr && *pp != nullptr) {
        delete[] *pp;
        *pp = nullptr;
    }
}

template <typename T>
inline void SafeReleaseAll(std::vector<T*>& vet)
{
    for (T*& p : vet) {
        SafeRelease(&p);
    }
    vet.clear();
}

// Scoped holder of one reference, for code paths that must release on every exit.
// It adopts the reference it is given; Out() hands a slot to factory-style out-parameters.
template <typename T>
class QxRef {
public:
    QxRef() = default;
    explicit QxRef(T* p) : m_p(p) {}
    QxRef(const QxRef&) = delete;
    QxRef& operator=(const QxRef&) = delete;
    QxRef(QxRef&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    QxRef& operator=(QxRef&& o) noexcept
    {
        if (this != &o) {
            Reset();
            m_p = std::exchange(o.m_p, nullptr);
        }
        return *this;
    }
    ~QxRef() { Reset(); }

    // Takes a new reference on p.
    static QxRef Share(T* p)
    {
        SafeAddRef(p);
        return QxRef(p);
    }

    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    T** Out()
    {
        Reset();
        return &m_p;
    }
    T* Detach() { return std::exchange(m_p, nullptr); }
    void Reset() { SafeRelease(&m_p); }

private:
    T* m_p = nullptr;
};
