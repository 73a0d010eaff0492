// The one road between the page and the native part. The program injects
// `window.__QVL__` before any page script runs; every module calls native commands and
// listens to native events through this module only.

import type { CommandArgs, CommandName, CommandResult } from './commands';

export type Unlisten = () => void;

// The arguments of `K`, which may be left out when it takes none that are required.
type ArgumentsOf<K extends CommandName> = Record<string, never> extends CommandArgs<K> ? [args?: CommandArgs<K>] : [args: CommandArgs<K>];

export interface Bridge {
  invoke<K extends CommandName>(command: K, ...args: ArgumentsOf<K>): Promise<CommandResult<K>>;
  listen<T = unknown>(event: string, handler: (payload: T) => void): Unlisten;
}

interface NativeShim {
  invoke(command: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): number;
  unlisten(event: string, id: number): void;
}

declare global {
  interface Window {
    __QVL__?: NativeShim;
  }
}

// Failures arrive as the bare error text; anything else is turned into one so callers
// can show it as it is.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export function nativeBridge(): Bridge {
  const shim = window.__QVL__;
  if (!shim) throw new Error('程序桥接不可用');
  return {
    invoke<K extends CommandName>(command: K, ...args: ArgumentsOf<K>): Promise<CommandResult<K>> {
      return shim.invoke(command, args[0] ?? {}) as Promise<CommandResult<K>>;
    },
    listen<T>(event: string, handler: (payload: T) => void): Unlisten {
      const id = shim.listen(event, handler as (payload: unknown) => void);
      return () => shim.unlisten(event, id);
    },
  };
}
