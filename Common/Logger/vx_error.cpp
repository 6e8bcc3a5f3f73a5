/*
 * Keeps the message and logs it at construction unless empty.
 */
#include "Common/Logger/vx_error.h"

#include "Common/Logger/Logger.h"

vx_error::vx_error(const std::string& message) : message_(message) {
  if (!message_.empty()) Logger::Get().error(message_.c_str());
}
