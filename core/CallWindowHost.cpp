/*
 * Keeps one factory pointer and one list of open call windows for the whole process. The list
 * holds bare pointers that the lookups call through, so a window must be unregistered before it is
 * destroyed. Lookups scan in registration order and return the first match, or null.
 */
#include "core/CallWindowHost.h"

namespace {

ICallWindowFactory *g_pFactory = nullptr;

QList<ICallWindow *> &Windows()
{
    static QList<ICallWindow *> windows;
    return windows;
}

bool SameCall(const ICallWindow *window, const QString &fromKey, const QString &toKey)
{
    return window->GetFromKey() == fromKey && window->GetToKey() == toKey;
}

} // namespace

ICallWindowFactory *GetCallWindowFactory()
{
    return g_pFactory;
}

void SetCallWindowFactory(ICallWindowFactory *factory)
{
    g_pFactory = factory;
}

void RegisterCallWindow(ICallWindow *window)
{
    if (window && !Windows().contains(window))
        Windows().append(window);
}

void UnregisterCallWindow(ICallWindow *window)
{
    Windows().removeAll(window);
}

// This is the live list: a loop that registers or unregisters windows needs its own copy.
const QList<ICallWindow *> &OpenCallWindows()
{
    return Windows();
}

ICallWindow *FindCallWindow(const QString &sipKey, const QString &fromKey, const QString &toKey)
{
    for (ICallWindow *window : Windows()) {
        if (sipKey.isEmpty() ? SameCall(window, fromKey, toKey) : window->GetSipKey() == sipKey)
            return window;
    }
    return nullptr;
}

ICallWindow *FindCallWaitingForKey(const QString &fromKey, const QString &toKey)
{
    for (ICallWindow *window : Windows()) {
        // A window that has its key is passed over, so a second call between the same users can
        // still be found.
        if (window->GetRole() == kCallRoleCaller && window->GetSipKey().isEmpty()
            && (fromKey.isEmpty() || SameCall(window, fromKey, toKey)))
            return window;
    }
    return nullptr;
}
