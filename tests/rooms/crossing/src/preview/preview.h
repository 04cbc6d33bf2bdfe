// A fixture: a preview header.
#pragma once
