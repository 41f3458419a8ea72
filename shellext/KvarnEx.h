// The context-menu object: one per menu a host builds. Initialize takes the
// selection from the host's data object, QueryContextMenu inserts the three
// entries of the selection's mode between two separators,
// GetCommandString gives an entry's help text or verb, and InvokeCommand
// starts Kvarn for an entry chosen by offset or by verb. For the entries that
// hand over the selection, a new selection file is written per invocation
// and its path given to Kvarn, which reads and deletes it.
#pragma once

#include <string>

#include "platform/com/ComObject.h"
#include "platform/com/ComTypes.h"
#include "shellext/KvarnExMenu.h"

namespace kvarnext {

class TKvarnEx final : public com::IShellExtInit, public com::IContextMenu {
  public:
    TKvarnEx();

    com::HRESULT QueryInterface(com::REFIID riid, void **object) override;
    com::ULONG AddRef() override { return refs_.Add(); }
    com::ULONG Release() override;

    com::HRESULT Initialize(const char *folder, com::IDataObject *data, com::HKEY progId) override;

    com::HRESULT QueryContextMenu(com::HMENU menu, com::UINT index, com::UINT idCmdFirst,
                                  com::UINT idCmdLast, com::UINT flags) override;
    com::HRESULT InvokeCommand(const com::CMINVOKECOMMANDINFO *info) override;
    com::HRESULT GetCommandString(com::UINT_PTR idCmd, com::UINT type, com::UINT *reserved,
                                  char *name, com::UINT size) override;

  private:
    ~TKvarnEx() = default;

    com::TModuleObject moduleRef_;
    com::TRefCount refs_;
    std::string program_;   // Kvarn's full path
    TSelection selection_;
    bool initialized_ = false;
};

} // namespace kvarnext
