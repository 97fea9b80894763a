#pragma once
// One HTTP GET over a blocking TCP socket: builds the request header, sends
// it, reads the response header up to its blank line and picks fields out of
// it. Exported from the P2P library as a class.
#include <cstddef>

class __attribute__((visibility("default"))) CHttpSocket {
 public:
  static constexpr int kBufferSize = 1024;

  CHttpSocket();
  // A copy gets a socket of its own (a duplicate), so each closes only its own.
  CHttpSocket(const CHttpSocket& other);
  CHttpSocket& operator=(const CHttpSocket& other);
  virtual ~CHttpSocket();

  int Socket();
  int Connect(const char* host, int port);
  // The request header; empty (length 0) when host, path or cookie hold a
  // line break, which would smuggle extra header lines in.
  char* FormatRequestHeader(const char* host, const char* path, long* length, const char* cookie,
                            const char* authorization, long rangeStart, long rangeEnd, int unused);
  int SendRequest(const char* data = nullptr, long length = 0);
  int Receive(char* buffer, int size);
  int CloseSocket();
  int GetRequestHeader(char* buffer, int size) const;
  int SetTimeout(int ms, int direction);
  const char* GetResponseHeader(int* length);
  int GetResponseLine(char* buffer, int size);
  int GetField(const char* name, char* buffer, int size) const;
  int GetServerState() const;

 private:
  void CopyFrom(const CHttpSocket& other);

  int socket_ = -1;
  void* hostEntry_ = nullptr;  // unused: addresses are resolved per connect
  char request_[kBufferSize] = {};
  char response_[kBufferSize + 1] = {};  // always ends with a zero
  int port_ = 80;
  char serverAddress_[256] = {};
  bool connected_ = false;
  int responsePos_ = 0;
  bool responseReceived_ = false;
  int responseLength_ = -1;
};
