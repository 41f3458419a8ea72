// The class factory and the exported functions a host calls first:
// DllGetClassObject hands out a factory for the one class, DllCanUnloadNow
// says whether any object, factory or lock still needs the library.
#include "shellext/KvarnExtModule.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>

#include "shellext/KvarnEx.h"

namespace kvarnext {

using namespace com;

// One module-wide count ties this code together and decides when the library may go. A host calls
// DllGetClassObject, which makes a factory, asks it for the wanted interface and drops its own
// reference; the host then calls CreateInstance, which does the same with a new TKvarnEx. The
// factory carries a TModuleObject built on the count, LockServer changes that same count, and
// DllCanUnloadNow answers from it.
com::TComModuleCount &Module() {
    static com::TComModuleCount module;
    return module;
}

// dladdr is given this function's own address, so it names the library holding the code and not
// the host program. realpath follows symbolic links; if it fails the loader's name is used, and if
// dladdr fails the result is empty.
std::string ModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ModulePath), &info) == 0 || !info.dli_fname) return "";
    char *real = realpath(info.dli_fname, nullptr);
    std::string path = real ? real : info.dli_fname;
    std::free(real);
    return path;
}

// "/opt/k/KvarnExt.so" gives "/opt/k"; a path without a slash, the empty one included, gives ".".
std::string ModuleFolder() {
    const std::string path = ModulePath();
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

namespace {

class TClassFactory final : public IClassFactory {
  public:
    TClassFactory() : moduleRef_(Module()) {}

    HRESULT QueryInterface(REFIID riid, void **object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *object = static_cast<IClassFactory *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return refs_.Add(); }
    ULONG Release() override {
        // The count is kept in a local because refs_ no longer exists once the object has deleted
        // itself.
        const ULONG left = refs_.Drop();
        if (left == 0) delete this;
        return left;
    }

    HRESULT CreateInstance(IUnknown *outer, REFIID riid, void **object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        auto *menu = new TKvarnEx;
        const HRESULT hr = menu->QueryInterface(riid, object);
        menu->Release(); // the caller's reference, if any, keeps it
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        Module().Lock(lock != 0);
        return S_OK;
    }

  private:
    ~TClassFactory() = default;
    TModuleObject moduleRef_;
    TRefCount refs_;
};

} // namespace

} // namespace kvarnext

using namespace com;

KVARNEXT_EXPORT HRESULT DllCanUnloadNow() {
    return kvarnext::Module().CanUnload() ? S_OK : S_FALSE;
}

KVARNEXT_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void **object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!(clsid == kvarnext::CLSID_KvarnEx)) return CLASS_E_CLASSNOTAVAILABLE;
    auto *factory = new kvarnext::TClassFactory;
    // When the interface is refused, no reference is added, so the Release below destroys the
    // factory and *object stays null.
    const HRESULT hr = factory->QueryInterface(riid, object);
    factory->Release();
    return hr;
}
