// Objects, components and their ownership, string lists, events, threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "vcl/System.h"

namespace vcl {

// Read and write access by index, as the library's indexed properties:
// Items->Item[0], SubItems->Strings[1], Components[2].
template <class Owner, class Result, auto Get>
class TIndexed {
 public:
  explicit TIndexed(Owner* owner) : owner_(owner) {}
  Result operator[](int index) const { return (owner_->*Get)(index); }

 private:
  Owner* owner_;
};

class TObject {
 public:
  TObject() = default;
  virtual ~TObject();
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;

  UnicodeString ClassName() const;

  // Objects of the library start zero-filled, members without an
  // initializer included; forms rely on it.
  static void* operator new(std::size_t size);
  static void* operator new(std::size_t, void* place) noexcept { return place; }
  static void operator delete(void* memory) noexcept;
  static void operator delete(void*, void*) noexcept {}
};

class TPersistent : public TObject {
 public:
  virtual void Assign(const TPersistent* source);
};

enum TShiftStateItem { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftStateItem>;

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TThreadMethod = std::function<void()>;

// An event bound to a method: OnTerminate = MakeEvent(this, &TMainForm::Done).
template <class T, class... A>
std::function<void(A...)> MakeEvent(T* object, void (T::*method)(A...)) {
  return [object, method](A... args) { (object->*method)(std::forward<A>(args)...); };
}

class TComponent : public TPersistent {
  TComponent* GetComponent(int index) const;

 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;

  UnicodeString Name;
  int Tag = 0;
  TComponent* const& Owner{owner_};
  const int& ComponentCount{componentCount_};
  TIndexed<const TComponent, TComponent*, &TComponent::GetComponent> Components{this};

  TComponent* FindComponent(const UnicodeString& name) const;
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);
  void DestroyComponents();  // the newest first

 private:
  TComponent* owner_ = nullptr;
  int componentCount_ = 0;
  std::vector<TComponent*> components_;
};

class TStrings : public TPersistent {
  UnicodeString& GetString(int index);

 public:
  TStrings() = default;

  const int& Count{count_};
  TIndexed<TStrings, UnicodeString&, &TStrings::GetString> Strings{this};

  int Add(const UnicodeString& text);
  void Insert(int index, const UnicodeString& text);  // 0 to Count
  void Delete(int index);
  void Clear();
  int IndexOf(const UnicodeString& text) const;
  void AddStrings(const TStrings* other);
  UnicodeString GetText() const;  // each line ended by CR LF
  void SetText(const UnicodeString& text);
  void Assign(const TPersistent* source) override;

 private:
  void Sync() { count_ = static_cast<int>(items_.size()); }

  int count_ = 0;
  std::vector<UnicodeString> items_;
};

class TStringList : public TStrings {};

// A thread of the library: Execute runs on its own thread; Synchronize
// runs a call on the UI thread through its message loop.
class TThread : public TObject {
 public:
  explicit TThread(bool CreateSuspended);
  ~TThread() override;

  bool FreeOnTerminate = false;
  TNotifyEvent OnTerminate;
  int ReturnValue = 0;
  const std::atomic<bool>& Terminated{terminated_};
  const std::atomic<bool>& Finished{finished_};
  std::exception_ptr FatalException;

  void Start();
  void Resume() { Start(); }
  void Terminate() { terminated_ = true; }
  int WaitFor();  // on the UI thread, synchronized calls go on meanwhile

  // Runs the call on the UI thread and waits for it; an exception it
  // raises comes back here. On the UI thread it runs at once.
  static void Synchronize(TThread* thread, const TThreadMethod& method);
  void Synchronize(const TThreadMethod& method) { Synchronize(this, method); }
  template <class T>
  void Synchronize(void (T::*method)()) {
    T* self = static_cast<T*>(this);
    Synchronize(this, [self, method] { (self->*method)(); });
  }

 protected:
  virtual void Execute() = 0;
  virtual void DoTerminate();  // OnTerminate, through Synchronize

 private:
  void Run();

  std::atomic<bool> terminated_{false};
  std::atomic<bool> finished_{false};
  bool started_ = false;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable done_;
};

// The UI thread: the one that runs the message loop.
bool IsMainThread();

}  // namespace vcl
