// kmvtwaindsm.so: a small TWAIN source manager that behaves as the standard Linux one does, for
// our tests and for trying a data source without installing it.
//
// - Sources are the regular files (never symlinks) whose name contains ".ds" in the folder
//   $KMV_TWAIN_FOLDER (else /usr/local/lib/twain) and its sub-folders. Each is loaded, asked for
//   its identity and unloaded again at every scan; a source whose identity does not name both
//   DG_CONTROL and DG_IMAGE, or a protocol other than 1.x and 2.x, is left out.
// - MSG_OPENDS loads the source again, hands it the manager's entries (DAT_ENTRYPOINT) when it
//   reports DF_DS2, and opens it; a failed open and MSG_CLOSEDS unload it.
// - Calls of an application for a source are forwarded; the source's notifications (DAT_NULL) go
//   to the callback the application registered, else they are held for its next MSG_PROCESSEVENT.
//   A notification a source sends from inside a call of an application of protocol 2.2 or later
//   on the same thread is refused.
// - Memory handed between application and source: calloc and free, a handle is the address.
// - $KMV_TWAIN_DSM_LOG names a file where the manager writes one line per load, unload and
//   refused notification.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "twain/twain.h"

namespace {

constexpr const char kDefaultFolder[] = "/usr/local/lib/twain";

struct Listed {
  std::string path;
  TW_IDENTITY identity{};
};

struct Connection {
  TW_IDENTITY source{};  // with the Id the manager gave it
  std::string path;
  void* library = nullptr;
  DSENTRYPROC entry = nullptr;
  TW_UINT32 application = 0;
  TWAINCALLBACKPROC callback = nullptr;
  std::deque<TW_UINT16> held;  // notifications for MSG_PROCESSEVENT
};

struct Application {
  TW_IDENTITY identity{};
  TW_UINT16 condition = TWCC_SUCCESS;
  std::vector<Listed> list;  // of the last GETFIRST
  size_t next = 0;
};

struct Manager {
  std::mutex mutex;
  std::vector<Application> applications;
  std::vector<Connection> connections;
  TW_UINT32 nextId = 1;
};

Manager& TheManager() {
  static Manager m;  // goes with the module when an application unloads the manager
  return m;
}

// Calls in progress on this thread: the applications they came from.
thread_local std::vector<TW_UINT32> t_callsOf;

void Log(const std::string& line) {
  const char* path = std::getenv("KMV_TWAIN_DSM_LOG");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

std::string Name(const TW_IDENTITY& id) {
  return std::string(id.ProductName, strnlen(id.ProductName, sizeof id.ProductName));
}

TW_HANDLE MemAllocate(TW_UINT32 size) {
  return std::calloc(size ? size : 1, 1);
}
void MemFree(TW_HANDLE handle) {
  std::free(handle);
}
TW_MEMREF MemLock(TW_HANDLE handle) {
  return handle;
}
void MemUnlock(TW_HANDLE) {}

TW_ENTRYPOINT Entries() {
  TW_ENTRYPOINT e{};
  e.Size = sizeof e;
  e.DSM_Entry = DSM_Entry;
  e.DSM_MemAllocate = MemAllocate;
  e.DSM_MemFree = MemFree;
  e.DSM_MemLock = MemLock;
  e.DSM_MemUnlock = MemUnlock;
  return e;
}

void* Load(const std::string& path, DSENTRYPROC* entry) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    Log("refused " + path + ": " + dlerror());
    return nullptr;
  }
  Log("load " + path);
  *entry = reinterpret_cast<DSENTRYPROC>(dlsym(library, "DS_Entry"));
  if (!*entry) {
    Log("unload " + path);
    dlclose(library);
    return nullptr;
  }
  return library;
}

void Unload(void* library, const std::string& path) {
  Log("unload " + path);
  dlclose(library);
}

bool Acceptable(const TW_IDENTITY& id) {
  const TW_UINT32 groups = DG_CONTROL | DG_IMAGE;
  return (id.SupportedGroups & groups) == groups && (id.ProtocolMajor == 1 || id.ProtocolMajor == 2);
}

void Scan(const std::string& folder, std::vector<std::string>* files) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = folder + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      Scan(path, files);
    } else if (S_ISREG(st.st_mode) && name.find(".ds") != std::string::npos) {
      files->push_back(path);
    }
  }
  closedir(dir);
}

// The sources of the folder, each asked for its identity (with no origin, as at a scan).
std::vector<Listed> ListSources() {
  const char* env = std::getenv("KMV_TWAIN_FOLDER");
  std::vector<std::string> files;
  Scan(env && *env ? env : kDefaultFolder, &files);
  std::sort(files.begin(), files.end());
  std::vector<Listed> list;
  for (const auto& path : files) {
    DSENTRYPROC entry = nullptr;
    void* library = Load(path, &entry);
    if (!library) continue;
    Listed l{path, {}};
    const TW_UINT16 rc = entry(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GET, &l.identity);
    Unload(library, path);
    if (rc == TWRC_SUCCESS && Acceptable(l.identity)) list.push_back(l);
  }
  return list;
}

Application* FindApplication(Manager& m, TW_UINT32 id) {
  for (auto& a : m.applications)
    if (a.identity.Id == id) return &a;
  return nullptr;
}

Connection* FindConnection(Manager& m, TW_UINT32 sourceId) {
  for (auto& c : m.connections)
    if (c.source.Id == sourceId) return &c;
  return nullptr;
}

TW_UINT16 Fail(Application* app, TW_UINT16 condition) {
  if (app) app->condition = condition;
  return TWRC_FAILURE;
}

// DG_CONTROL / DAT_IDENTITY / MSG_OPENDS.
TW_UINT16 OpenSource(pTW_IDENTITY origin, TW_IDENTITY* wanted) {
  Manager& m = TheManager();
  std::vector<Listed> list = ListSources();
  const Listed* chosen = nullptr;
  for (const auto& l : list)
    if (wanted->ProductName[0] != '\0' && Name(l.identity) == Name(*wanted)) chosen = &l;
  if (!chosen && wanted->ProductName[0] == '\0' && !list.empty()) chosen = &list.front();
  std::unique_lock lock(m.mutex);
  Application* app = FindApplication(m, origin->Id);
  if (!chosen) return Fail(app, TWCC_NODS);
  Connection c;
  c.path = chosen->path;
  c.source = chosen->identity;
  c.source.Id = m.nextId++;
  c.application = origin->Id;
  lock.unlock();
  c.library = Load(c.path, &c.entry);
  if (!c.library) {
    lock.lock();
    return Fail(FindApplication(m, origin->Id), TWCC_NODS);
  }
  TW_UINT16 rc = TWRC_SUCCESS;
  if (c.source.SupportedGroups & DF_DS2) {
    TW_ENTRYPOINT e = Entries();
    rc = c.entry(origin, DG_CONTROL, DAT_ENTRYPOINT, MSG_SET, &e);
  }
  TW_IDENTITY opened = c.source;
  if (rc == TWRC_SUCCESS) rc = c.entry(origin, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &opened);
  if (rc != TWRC_SUCCESS) {
    TW_STATUS status{};
    if (c.entry(origin, DG_CONTROL, DAT_STATUS, MSG_GET, &status) != TWRC_SUCCESS) status.ConditionCode = TWCC_BUMMER;
    Unload(c.library, c.path);
    lock.lock();
    return Fail(FindApplication(m, origin->Id), status.ConditionCode);
  }
  *wanted = c.source;
  lock.lock();
  m.connections.push_back(c);
  return TWRC_SUCCESS;
}

TW_UINT16 CloseSource(pTW_IDENTITY origin, TW_IDENTITY* source) {
  Manager& m = TheManager();
  std::unique_lock lock(m.mutex);
  Application* app = FindApplication(m, origin->Id);
  Connection* c = FindConnection(m, source->Id);
  if (!c || c->application != origin->Id) return Fail(app, TWCC_NODS);
  Connection closing = *c;
  lock.unlock();
  const TW_UINT16 rc = closing.entry(origin, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr);
  lock.lock();
  if (rc != TWRC_SUCCESS) return Fail(FindApplication(m, origin->Id), TWCC_OPERATIONERROR);
  m.connections.erase(std::find_if(m.connections.begin(), m.connections.end(),
                                   [&](const Connection& x) { return x.source.Id == closing.source.Id; }));
  lock.unlock();
  Unload(closing.library, closing.path);
  return TWRC_SUCCESS;
}

// Triplets for the manager itself.
TW_UINT16 ToManager(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
  Manager& m = TheManager();
  if (dg == DG_CONTROL && dat == DAT_PARENT) {
    std::lock_guard lock(m.mutex);
    if (msg == MSG_OPENDSM) {
      if (FindApplication(m, origin->Id)) return Fail(FindApplication(m, origin->Id), TWCC_SEQERROR);
      origin->Id = m.nextId++;
      if (origin->SupportedGroups & DF_APP2) origin->SupportedGroups |= DF_DSM2;
      Application a;
      a.identity = *origin;
      m.applications.push_back(a);
      return TWRC_SUCCESS;
    }
    if (msg == MSG_CLOSEDSM) {
      Application* app = FindApplication(m, origin->Id);
      if (!app) return TWRC_FAILURE;
      for (const auto& c : m.connections)
        if (c.application == origin->Id) return Fail(app, TWCC_SEQERROR);
      m.applications.erase(std::find_if(m.applications.begin(), m.applications.end(),
                                        [origin](const Application& a) { return a.identity.Id == origin->Id; }));
      return TWRC_SUCCESS;
    }
    return Fail(FindApplication(m, origin->Id), TWCC_BADPROTOCOL);
  }
  {
    std::lock_guard lock(m.mutex);
    if (!FindApplication(m, origin->Id)) return TWRC_FAILURE;  // MSG_OPENDSM first
  }
  if (dg == DG_CONTROL && dat == DAT_STATUS && msg == MSG_GET) {
    if (!data) return TWRC_FAILURE;
    std::lock_guard lock(m.mutex);
    Application* app = FindApplication(m, origin->Id);
    static_cast<TW_STATUS*>(data)->ConditionCode = app->condition;
    app->condition = TWCC_SUCCESS;
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_ENTRYPOINT && msg == MSG_GET) {
    auto* e = static_cast<TW_ENTRYPOINT*>(data);
    if (!e || e->Size != sizeof(TW_ENTRYPOINT)) return TWRC_FAILURE;
    *e = Entries();
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_IDENTITY && data) {
    auto* id = static_cast<TW_IDENTITY*>(data);
    switch (msg) {
      case MSG_GETFIRST:
      case MSG_GETDEFAULT: {
        std::vector<Listed> list = ListSources();
        std::lock_guard lock(m.mutex);
        Application* app = FindApplication(m, origin->Id);
        app->list = list;
        app->next = 0;
        if (app->list.empty()) return Fail(app, TWCC_NODS);
        *id = app->list[app->next++].identity;
        return TWRC_SUCCESS;
      }
      case MSG_GETNEXT: {
        std::lock_guard lock(m.mutex);
        Application* app = FindApplication(m, origin->Id);
        if (app->next >= app->list.size()) return TWRC_ENDOFLIST;
        *id = app->list[app->next++].identity;
        return TWRC_SUCCESS;
      }
      case MSG_OPENDS:
        return OpenSource(origin, id);
      case MSG_CLOSEDS:
        return CloseSource(origin, id);
      default:
        break;
    }
  }
  std::lock_guard lock(m.mutex);
  return Fail(FindApplication(m, origin->Id), TWCC_BADPROTOCOL);
}

// A notification of a source for its application.
TW_UINT16 FromSource(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT16 msg) {
  Manager& m = TheManager();
  std::unique_lock lock(m.mutex);
  Connection* c = FindConnection(m, origin->Id);
  if (!c || !dest || dest->Id != c->application) return TWRC_FAILURE;
  Application* app = FindApplication(m, c->application);
  const bool nested = std::find(t_callsOf.begin(), t_callsOf.end(), c->application) != t_callsOf.end();
  const bool newProtocol = app && (app->identity.ProtocolMajor > 2 ||
                                   (app->identity.ProtocolMajor == 2 && app->identity.ProtocolMinor >= 2));
  if (nested && newProtocol) {
    Log("refused notification " + std::to_string(msg) + " from " + Name(c->source) + ": inside a call");
    return TWRC_FAILURE;
  }
  Log("notification " + std::to_string(msg) + " from " + Name(c->source));
  if (!c->callback) {
    c->held.push_back(msg);
    return TWRC_SUCCESS;
  }
  TWAINCALLBACKPROC callback = c->callback;
  TW_IDENTITY source = c->source, application = app ? app->identity : *dest;
  lock.unlock();
  callback(&source, &application, DG_CONTROL, DAT_NULL, msg, nullptr);
  return TWRC_SUCCESS;
}

// A call of an application for one of its sources.
TW_UINT16 ToSource(pTW_IDENTITY origin, pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                   TW_MEMREF data) {
  Manager& m = TheManager();
  std::unique_lock lock(m.mutex);
  Application* app = FindApplication(m, origin->Id);
  Connection* c = FindConnection(m, dest->Id);
  if (!app) return TWRC_FAILURE;
  if (!c || c->application != origin->Id) return Fail(app, TWCC_BADDEST);
  if (dg == DG_CONTROL && (dat == DAT_CALLBACK || dat == DAT_CALLBACK2) && msg == MSG_REGISTER_CALLBACK) {
    if (!data) return Fail(app, TWCC_BADVALUE);
    c->callback = reinterpret_cast<TWAINCALLBACKPROC>(dat == DAT_CALLBACK ? static_cast<TW_CALLBACK*>(data)->CallBackProc
                                                                          : static_cast<TW_CALLBACK2*>(data)->CallBackProc);
    return TWRC_SUCCESS;
  }
  if (dg == DG_CONTROL && dat == DAT_EVENT && msg == MSG_PROCESSEVENT && !c->held.empty()) {
    if (!data) return Fail(app, TWCC_BADVALUE);
    static_cast<TW_EVENT*>(data)->TWMessage = c->held.front();
    c->held.pop_front();
    return TWRC_DSEVENT;
  }
  const DSENTRYPROC entry = c->entry;
  lock.unlock();
  t_callsOf.push_back(origin->Id);
  const TW_UINT16 rc = entry(origin, dg, dat, msg, data);
  t_callsOf.pop_back();
  return rc;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) TW_UINT16 DSM_Entry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest,
                                                                       TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                                                       TW_MEMREF pData) {
  if (!pOrigin) return TWRC_FAILURE;
  try {
    if (DAT == DAT_NULL && (DG & DG_MASK) == DG_CONTROL) return FromSource(pOrigin, pDest, MSG);
    if (!pDest) return ToManager(pOrigin, DG & DG_MASK, DAT, MSG, pData);
    return ToSource(pOrigin, pDest, DG, DAT, MSG, pData);
  } catch (...) {
    return TWRC_FAILURE;
  }
}
