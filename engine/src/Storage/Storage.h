#pragma once

// The virtual file storage: every data file is opened by name through
// Storage::CMainStorage::Instance() and handed back to its Close.
#include "Storage/IStorage.h"
#include "Storage/DiskStorage.h"
#include "Storage/ResourceStorage.h"
#include "Storage/MetaStorage.h"
#include "Storage/SSSFileStorage.h"
