#include "remoting/http_reply.h"

namespace remoting {

namespace {

const char* reasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return status < 400 ? "OK" : status < 500 ? "Bad Request" : "Internal Server Error";
  }
}

}  // namespace

std::string composeHttpReply(const HttpReply& reply) {
  const int status = reply.status < 100 || reply.status > 599 ? 500 : reply.status;
  std::string text;
  text.reserve(160 + reply.fields.size() + reply.lateFields.size() + reply.body.size());
  text += "HTTP/1.1 ";
  text += std::to_string(status);
  text += ' ';
  text += reasonPhrase(status);
  text += "\r\n";
  if (!reply.contentType.empty()) {
    text += "Content-Type: ";
    text += reply.contentType;
    text += "\r\n";
  }
  text += reply.fields;
  // Every reply, refusals too: a browser must never read our bytes as a page or a script.
  text += "X-Content-Type-Options: nosniff\r\n";
  text += reply.lateFields;
  if (!reply.streamed) {
    text += "Content-Length: ";
    text += std::to_string(reply.body.size());
    text += "\r\n";
  }
  text += "Connection: close\r\n\r\n";
  text += reply.body;
  return text;
}

}  // namespace remoting
