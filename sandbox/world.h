#pragma once

namespace tavrel::sandbox {

// The built-in local game world.
class World;

} // namespace tavrel::sandbox
