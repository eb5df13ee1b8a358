-- why: a till may have several card terminals, each with a name of its own at that till; a
-- terminal taken away keeps its past payments and frees its name.
create table register.terminals (
  id uuid primary key,
  bar_id uuid not null,
  machine_id uuid not null,
  name text not null constraint terminals_name_check
    check (length(name) between 1 and 40 and name = btrim(name) and name !~ '[[:cntrl:]]'),
  account_id uuid not null,
  since date not null,
  removed_on date constraint terminals_removed_check check (removed_on >= since),
  made_by uuid,
  made_at timestamptz not null default now(),
  removed_by uuid,
  constraint terminals_machine_fkey foreign key (machine_id, bar_id) references register.machines (id, bar_id)
);
create index terminals_machine_idx on register.terminals (machine_id);
create unique index terminals_one_name_per_till on register.terminals (machine_id, lower(name))
  where removed_on is null;

-- why: the money part moves its earlier till-to-bank bindings into terminals through this, so
-- that its own migration never writes the register's tables; the terminal's bar is its till's.
create function register.carry_terminal(p_machine uuid, p_name text, p_account uuid, p_since date,
                                        p_removed_on date, p_by uuid, p_at timestamptz) returns uuid
language plpgsql as $$
declare
  v_id uuid := gen_random_uuid();
begin
  insert into register.terminals (id, bar_id, machine_id, name, account_id, since, removed_on, made_by, made_at)
  select v_id, m.bar_id, m.id, p_name, p_account, p_since, p_removed_on, p_by, coalesce(p_at, now())
    from register.machines m
   where m.id = p_machine;
  if not found then
    raise exception using errcode = 'P0002', message = format('machine %s not found', p_machine);
  end if;
  return v_id;
end
$$;
