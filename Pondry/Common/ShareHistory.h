#pragma once

// The application model keeps the cloud services' share history.
#include "PondryServices/ShareHistory.h"
