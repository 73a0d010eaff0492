// The pinned official MCP TypeScript clients of this folder's one install
// (@modelcontextprotocol/sdk 1.32.2 and @modelcontextprotocol/client 2.5.0), for the
// end-to-end tests and benchmarks of every program: resolved from here, so they all drive
// the very same packages.
export { Client as ClientV1 } from '@modelcontextprotocol/sdk/client/index.js';
export { StdioClientTransport as StdioV1 } from '@modelcontextprotocol/sdk/client/stdio.js';
export { Client as ClientV2 } from '@modelcontextprotocol/client';
export { StdioClientTransport as StdioV2 } from '@modelcontextprotocol/client/stdio';
