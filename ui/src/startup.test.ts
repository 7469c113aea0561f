import { describe, expect, it } from 'vitest';
import { answersOrTimeout, StartupAnswer, type Startup } from './startup';

const never = <T>() => new Promise<T>(() => {});

function startupOf(parts: Partial<Record<keyof Startup, Promise<unknown>>>): Startup {
  return {
    diagnosis: new StartupAnswer((parts.diagnosis ?? Promise.resolve(null)) as Promise<null>),
    detection: new StartupAnswer((parts.detection ?? Promise.resolve(null)) as Promise<null>),
    version: new StartupAnswer((parts.version ?? Promise.resolve('0.1.16')) as Promise<string>),
  };
}

describe('start-up answers', () => {
  it('keeps each answer once it is in', async () => {
    const startup = startupOf({ detection: never() });
    expect(startup.version.settled).toBe(false);
    await startup.version.promise;
    expect(startup.version.settled).toBe(true);
    expect(startup.version.value).toBe('0.1.16');
    expect(startup.detection.settled).toBe(false);
  });

  it('lets the first frame go as soon as every answer is in', async () => {
    const startup = startupOf({});
    await answersOrTimeout(startup, 3_600_000); // waiting out the limit would fail the test
    expect([startup.diagnosis, startup.detection, startup.version].every((a) => a.settled)).toBe(true);
  });

  it('stops waiting at the limit when an answer is slow', async () => {
    const startup = startupOf({ detection: never() });
    await answersOrTimeout(startup, 20);
    expect(startup.diagnosis.settled).toBe(true);
    expect(startup.detection.settled).toBe(false);
  });
});
