// The shape of a call into the core, so view logic can take the bridge's
// invoke or a fake in tests, and the text of a failed call.

/** Calls one command of the core; resolves with its result, rejects with its error text. */
export type Call = (name: string, args: object) => Promise<unknown>;

/** The text of a failed call: the core's error text, whatever form it came in. */
export function failureText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
