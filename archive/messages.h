// The one way the archive layer reports a message: the text of the string
// id as format, the archive's name as the services' first argument.
#pragma once

#include "platform/message_ids.h"

void reportArchiveMessage(const char* archiveName, int id, ...);
