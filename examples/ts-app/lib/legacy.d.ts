export function padLeft(text: string, width?: number): string;
export function parseSettings(raw: string): Record<string, unknown>;
