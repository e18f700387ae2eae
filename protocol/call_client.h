#pragma once
// The client of the call this thread serves, as the transport that took the call tells it: a
// method may ask to hear once when that client goes away (its connection closed) before the
// answer is sent. A call made in process, or by a transport that cannot tell, has no client to
// watch.
//   const TCallClientScope scope(request.WhenClientGone);   // the transport, around the call
//   WhenCallClientGoes([guid] { ActiveRuns().CancelBecause(guid, "..."); });   // a method

#include <functional>

#include <velora/platform/api.h>

namespace velora {

// Registers a callback for the client of one call: called at most once, on another thread, if
// the client goes away before the call's answer; never after the call has ended.
using TClientGoneWatch = std::function<void(std::function<void()>)>;

// The watch of the call this thread serves while the scope lasts (an empty one: none).
class VELORA_API TCallClientScope {
 public:
  explicit TCallClientScope(TClientGoneWatch pWatch) noexcept;
  ~TCallClientScope();
  TCallClientScope(const TCallClientScope&) = delete;
  TCallClientScope& operator=(const TCallClientScope&) = delete;

 private:
  TClientGoneWatch FWatch;
  const TClientGoneWatch* FOuter;
};

// Asks to hear when the client of this thread's call goes away; false when the call has no
// client that can be watched.
VELORA_API bool WhenCallClientGoes(std::function<void()> pOnGone);

}  // namespace velora
