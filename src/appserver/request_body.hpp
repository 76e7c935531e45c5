#pragma once
// The body of one request as it arrives. It grows in place (the pages are remapped, never
// copied), takes memory only as far as it has been filled (an announced length reserves
// nothing), and gives its front back to the system while the body is decoded, so that a large
// request and the table decoded from it are not both held whole.
#include <cstddef>
#include <span>
#include <string_view>

namespace ci::server {

class RequestBody {
 public:
  RequestBody() = default;
  ~RequestBody();
  RequestBody(RequestBody&& other) noexcept;
  RequestBody& operator=(RequestBody&& other) noexcept;
  RequestBody(const RequestBody&) = delete;
  RequestBody& operator=(const RequestBody&) = delete;

  // Room for at least `bytes` more after what has been filled (the span may be larger). Throws
  // std::bad_alloc when the system has no address space left.
  std::span<char> room(std::size_t bytes);
  // The first `bytes` of the room given last now hold data.
  void filled(std::size_t bytes);

  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_, size_}; }

  // The first `bytes` will not be read again: their whole pages go back to the system (reading
  // them afterwards would see zeros).
  void releaseFront(std::size_t bytes);
  // Everything back.
  void clear();

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t released_ = 0;  // bytes at the front already given back
};

}  // namespace ci::server
