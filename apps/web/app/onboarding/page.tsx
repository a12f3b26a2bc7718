'use client';

import { useRef, useState } from 'react';
import dynamic from 'next/dynamic';
import { useRouter } from 'next/navigation';
import { api } from '@/lib/api';
import { useAppStore, type CurrentUser } from '@/store/appStore';
import { EmailStep, type VerifiedUser } from '@/components/onboarding/EmailStep';
import type { ProfileChoice } from '@/components/onboarding/ProfileStep';
import { skipName } from '@/components/onboarding/validation';

// The steps after the e-mail step come with their own scripts, once the code is verified: the
// first page is usable sooner for not evaluating them.
const ProfileStep = dynamic(() => import('@/components/onboarding/ProfileStep').then((m) => m.ProfileStep));
const DemoStep = dynamic(() => import('@/components/onboarding/DemoStep').then((m) => m.DemoStep));

type Step = 'phone' | 'profile' | 'voice-demo';
const STEPS: readonly Step[] = ['phone', 'profile', 'voice-demo'];

function storedUser({ user }: VerifiedUser): CurrentUser {
  const record: CurrentUser = { id: user.id, phone: user.email, displayName: user.display_name ?? '' };
  if (user.avatar_url != null) record.avatar = user.avatar_url;
  if (user.work_name != null) record.workName = user.work_name;
  if (user.personal_name != null) record.personalName = user.personal_name;
  return record;
}

function StepDots({ step }: { step: Step }) {
  const current = STEPS.indexOf(step);
  return (
    <div className="dots" role="progressbar" aria-valuemin={1} aria-valuemax={3} aria-valuenow={current + 1}>
      {STEPS.map((s, i) => (
        <span key={s} className={i === current ? 'dot current' : i < current ? 'dot done' : 'dot'} />
      ))}
      <style jsx>{`
        .dots {
          display: flex;
          justify-content: center;
          gap: 6px;
          margin-bottom: 28px;
        }
        .dot {
          width: 8px;
          height: 8px;
          border-radius: 9999px;
          background: var(--color-surface-2);
          transition: width var(--duration-normal) var(--ease-default), background var(--duration-normal);
        }
        .dot.done {
          background: rgba(212, 165, 116, 0.5);
        }
        .dot.current {
          width: 24px;
          background: var(--color-copper);
        }
      `}</style>
    </div>
  );
}

export default function OnboardingPage() {
  const router = useRouter();
  const [step, setStep] = useState<Step>('phone');
  // None until the first step change: the first step is there from the first paint, it does not
  // slide in.
  const [direction, setDirection] = useState<'forward' | 'backward' | null>(null);
  const [verifiedEmail, setVerifiedEmail] = useState('');
  const [name, setName] = useState<string | null>(null);
  const [picture, setPicture] = useState<string | null>(null);
  // A fresh e-mail step after going back: its state starts again empty.
  const [emailRound, setEmailRound] = useState(0);
  const finished = useRef(false);

  function go(next: Step, way: 'forward' | 'backward') {
    setDirection(way);
    setStep(next);
  }

  function onVerified(result: VerifiedUser) {
    const store = useAppStore.getState();
    store.setCurrentUser(storedUser(result));
    setVerifiedEmail(result.email);
    if (result.isNewUser) {
      go('profile', 'forward');
    } else {
      store.setOnboarded(true);
      router.replace('/chat');
    }
  }

  function onProfile(choice: ProfileChoice) {
    setName(choice.name);
    setPicture(choice.picture);
    go('voice-demo', 'forward');
  }

  function onSkip() {
    setName(skipName(verifiedEmail));
    setPicture(null);
    go('voice-demo', 'forward');
  }

  function finish() {
    if (finished.current) return;
    finished.current = true;
    const store = useAppStore.getState();
    const user = store.currentUser;
    const displayName = name ?? user?.displayName ?? '';
    const avatar = picture ?? user?.avatar ?? undefined;
    if (user) store.setCurrentUser({ ...user, displayName, avatar });
    const fields: { display_name?: string; avatar_url?: string } = {};
    if (displayName) fields.display_name = displayName;
    if (avatar) fields.avatar_url = avatar;
    if (fields.display_name !== undefined || fields.avatar_url !== undefined) {
      // Not awaited: the profile reaches the service in the background.
      api.profile.update(fields).catch((err: unknown) => console.error('[onboarding] profile sync failed:', err));
    }
    store.setOnboarded(true);
    router.replace('/chat');
  }

  return (
    <div>
      <StepDots step={step} />
      <div key={`${step}-${emailRound}`} className={direction === null ? 'step' : `step ${direction}`} data-step={step}>
        {step === 'phone' && <EmailStep onVerified={onVerified} />}
        {step === 'profile' && (
          <ProfileStep
            onBack={() => {
              setEmailRound((r) => r + 1);
              go('phone', 'backward');
            }}
            onContinue={onProfile}
            onSkip={onSkip}
          />
        )}
        {step === 'voice-demo' && <DemoStep onFinish={finish} />}
      </div>
      <style jsx>{`
        .step {
          animation-duration: var(--duration-normal);
          animation-timing-function: var(--ease-enter);
          animation-fill-mode: both;
        }
        .step.forward {
          animation-name: from-end;
        }
        .step.backward {
          animation-name: from-start;
        }
        :global([dir='rtl']) .step.forward {
          animation-name: from-start;
        }
        :global([dir='rtl']) .step.backward {
          animation-name: from-end;
        }
        @keyframes from-end {
          from {
            opacity: 0;
            transform: translateX(20px);
          }
          to {
            opacity: 1;
            transform: none;
          }
        }
        @keyframes from-start {
          from {
            opacity: 0;
            transform: translateX(-20px);
          }
          to {
            opacity: 1;
            transform: none;
          }
        }
      `}</style>
    </div>
  );
}
