#pragma once
// Shared widgets live in this folder; this header gathers nothing yet.
